// The host page's content security policy; the scheme handler sends the same one as a header.
export const CONTENT_SECURITY_POLICY =
  "default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval'; style-src 'unsafe-inline'; " +
  "img-src data: blob: ztpreview: ztpreview://localhost; media-src data: blob: ztpreview: ztpreview://localhost; " +
  "font-src data: ztpreview: ztpreview://localhost";
