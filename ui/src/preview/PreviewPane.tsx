import type { ProjectFiles } from "../types";

/** Stand-in for the live preview; the preview's own module replaces this file. */
export function PreviewPane(_props: { projectId: string | null; files: ProjectFiles | null; revision: number }) {
  return <div className="preview-pane" data-testid="preview-pane" />;
}
