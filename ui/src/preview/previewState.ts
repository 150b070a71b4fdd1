import { t } from "../i18n";
import type { LeftOut } from "../types";
import type { PreviewResult } from "./assemblePreview";

/**
 * What the pane compares to decide whether to send a new load: the assembled text and root id
 * of a composition, or the error text of a failed assembly, so a different problem replaces
 * the one shown while the same problem again changes nothing.
 */
export function previewChangeKey(result: PreviewResult): string {
  return "error" in result ? `error\u0000${result.error}` : `load\u0000${result.root.id}\u0000${result.html}`;
}

/** The sentences that name the composition files the listing left out, in the page's language. */
export function leftOutSentences(leftOut: LeftOut[]): string[] {
  return leftOut.map((l) => {
    if (l.why === "tooLarge") return t("previewFileTooLarge", { name: l.path });
    if (l.why === "nameNotText")
      return l.path === "" ? t("previewNameNotTextTop") : t("previewNameNotText", { folder: l.path });
    return t("previewListingFull", { name: l.path });
  });
}
