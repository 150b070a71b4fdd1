import { ChevronDown } from "lucide-react";
import { Select } from "radix-ui";

export interface Choice {
  value: string;
  label: string;
  /** The language the label is written in, when it differs from the page's. */
  lang?: string;
}

// Radix's select reserves "" for "nothing chosen", so values cross it with a prefix.
const wire = (value: string) => `v:${value}`;

export function ChoiceSelect(props: {
  label: string;
  value: string;
  choices: Choice[];
  onChange(value: string): void;
  className?: string;
}) {
  return (
    <Select.Root value={wire(props.value)} onValueChange={(v) => props.onChange(v.slice(2))}>
      <Select.Trigger className={`select-trigger ${props.className ?? "setting-control"}`} aria-label={props.label}>
        <Select.Value />
        <Select.Icon>
          <ChevronDown size={14} aria-hidden />
        </Select.Icon>
      </Select.Trigger>
      <Select.Portal>
        <Select.Content className="select-content" position="popper" sideOffset={4}>
          <Select.Viewport>
            {props.choices.map((choice) => (
              <Select.Item key={choice.value} value={wire(choice.value)} lang={choice.lang} className="select-item">
                <Select.ItemText>{choice.label}</Select.ItemText>
              </Select.Item>
            ))}
          </Select.Viewport>
        </Select.Content>
      </Select.Portal>
    </Select.Root>
  );
}
