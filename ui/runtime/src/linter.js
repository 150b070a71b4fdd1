// The linter, built as a script of its own that the host page evaluates on its first lint: its
// parsers take seconds of a software-rendered web process to set up, and a page loaded anew
// must answer its first click before that.
import { lintHyperframeHtml } from "@hyperframes/lint/browser";

globalThis.__ztLintHtml = lintHyperframeHtml;
