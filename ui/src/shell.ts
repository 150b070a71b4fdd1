// The page's requests to the desktop shell itself: dialogs, the opener, events, version,
// file drops and the window's drag areas.
import { bridge } from "./api";
import type { ZtDialogFilter, ZtDragDropEvent, ZtUnlisten } from "./bridge";

export async function openFiles(options: {
  multiple?: boolean;
  title?: string;
  filters?: ZtDialogFilter[];
}): Promise<string[]> {
  const chosen = await bridge().dialog.open(options);
  if (chosen === null || chosen === undefined) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
}

export async function saveFile(options: { defaultPath: string; filters: ZtDialogFilter[] }): Promise<string | null> {
  return (await bridge().dialog.save(options)) ?? null;
}

/**
 * A warning question. With an OK label the dialog offers that label and "No";
 * without one, the system's Yes and No.
 */
export async function ask(title: string, message: string, okLabel?: string): Promise<boolean> {
  const options = okLabel
    ? { title, kind: "warning" as const, okLabel, cancelLabel: "No" }
    : { title, kind: "warning" as const };
  return bridge().dialog.ask(message, options);
}

export function openUrl(url: string): Promise<void> {
  return bridge().openUrl(url);
}

export function appVersion(): Promise<string> {
  return bridge().getVersion();
}

export function listen<T>(event: string, handler: (payload: T) => void): Promise<ZtUnlisten> {
  return bridge().listen<T>(event, (e) => handler(e.payload));
}

export function onDragDrop(handler: (event: ZtDragDropEvent) => void): Promise<ZtUnlisten> {
  return bridge().onDragDrop(handler);
}

/** Attribute that marks an element as a window drag area (the element itself, not its children). */
export const DRAG_REGION = "data-drag-region";

/** Pressing the primary button on a drag area moves the window; a double click maximises or restores it. */
export function installDragRegions(doc: Document = document): () => void {
  const onMouseDown = (e: MouseEvent) => {
    const target = e.target as Element | null;
    if (e.button !== 0 || !target?.hasAttribute?.(DRAG_REGION)) return;
    e.preventDefault();
    if (e.detail === 2) void bridge().toggleMaximize().catch(() => {});
    else void bridge().startDragging().catch(() => {});
  };
  doc.addEventListener("mousedown", onMouseDown);
  return () => doc.removeEventListener("mousedown", onMouseDown);
}
