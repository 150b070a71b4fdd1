import type { ReactNode } from "react";

/** A setting: label and description on the left, its control on the right. */
export function SettingRow(props: { label: ReactNode; description?: ReactNode; children?: ReactNode }) {
  return (
    <div className="setting-row">
      <div>
        <div className="setting-label">{props.label}</div>
        {props.description !== undefined && <div className="setting-description">{props.description}</div>}
      </div>
      {props.children}
    </div>
  );
}
