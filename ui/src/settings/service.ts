/** The product's web service as the page names it: the key hint and the About section's link. */
export const SERVICE_HOST = "zentrope.app";
/** The fixed start of every account key. */
export const KEY_PREFIX = "zt_";
