// The one object through which the page reaches the desktop shell and the back end.
// The shell defines it in the app page's top frame before any page script runs; the page
// tests inject a scripted stand-in with the same shape.

export interface ZtChannel<T = unknown> {
  /** Called once per message, in the order the back end sent them. */
  onmessage: ((message: T) => void) | null;
  readonly id: number;
  /** Passed as a command argument, a channel serialises to "__ZT_CHANNEL__:<id>". */
  toJSON(): string;
}

export interface ZtDialogFilter {
  name: string;
  extensions: string[];
}

export interface ZtOpenOptions {
  multiple?: boolean;
  title?: string;
  filters?: ZtDialogFilter[];
}

export interface ZtSaveOptions {
  defaultPath?: string;
  filters?: ZtDialogFilter[];
}

export interface ZtAskOptions {
  title: string;
  kind: "info" | "warning" | "error";
  /** When given, the confirming button carries this label. */
  okLabel?: string;
  /** When given, the refusing button carries this label. */
  cancelLabel?: string;
}

export interface ZtEvent<T = unknown> {
  event: string;
  payload: T;
}

export type ZtDragDropEvent =
  | { type: "enter"; paths: string[]; position: { x: number; y: number } }
  | { type: "over"; position: { x: number; y: number } }
  | { type: "leave" }
  | { type: "drop"; paths: string[]; position: { x: number; y: number } };

export type ZtUnlisten = () => void;

export interface ZtBridge {
  /** Rejects with an Error whose message is exactly the back end's sentence. */
  invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  Channel: new <T = unknown>() => ZtChannel<T>;
  listen<T = unknown>(event: string, handler: (event: ZtEvent<T>) => void): Promise<ZtUnlisten>;
  /** The file-asset address of an absolute path under the data folder. */
  convertFileSrc(path: string): string;
  dialog: {
    /** One path (multiple false), a list of paths (multiple true) or null when cancelled. */
    open(options: ZtOpenOptions): Promise<string | string[] | null>;
    save(options: ZtSaveOptions): Promise<string | null>;
    /** A native question; true when the user confirmed. */
    ask(message: string, options: ZtAskOptions): Promise<boolean>;
  };
  /** Opens a mailto:, tel:, http: or https: address in the default handler. */
  openUrl(url: string): Promise<void>;
  getVersion(): Promise<string>;
  startDragging(): Promise<void>;
  toggleMaximize(): Promise<void>;
  onDragDrop(handler: (event: ZtDragDropEvent) => void): Promise<ZtUnlisten>;
  /** The preview host page's address, e.g. "ztpreview://localhost/runtime.html". */
  previewUrl: string;
}

declare global {
  interface Window {
    __ZT__: ZtBridge;
  }
}
