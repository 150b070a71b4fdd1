import { RadioGroup } from "radix-ui";
import type { ReactNode } from "react";

export interface Segment {
  value: string;
  content: ReactNode;
}

/** A row of radio buttons drawn as one segmented control. */
export function Segmented(props: { label: string; value: string; segments: Segment[]; onChange(value: string): void }) {
  return (
    <RadioGroup.Root
      className="segmented"
      aria-label={props.label}
      orientation="horizontal"
      value={props.value}
      onValueChange={props.onChange}
    >
      {props.segments.map((s) => (
        <RadioGroup.Item key={s.value} value={s.value} className="segment">
          {s.content}
        </RadioGroup.Item>
      ))}
    </RadioGroup.Root>
  );
}
