/** The product's web service as the page names it: the key hint and the About section's link. */
export const SERVICE_HOST = "zentrope.app";
/** The fixed start of every account key. */
export const KEY_PREFIX = "zt_";
/**
 * How long a browser sign-in started with Connect can come back: the back end acts on a sign-in
 * link only this long after it opened the sign-in page, so the page stops waiting then too.
 */
export const SIGN_IN_WINDOW_MS = 15 * 60 * 1000;
