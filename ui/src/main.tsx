import { createRoot } from "react-dom/client";
import { sendStartRequests } from "./api";
import { App } from "./App";
import { loadStoredLanguage } from "./i18n";
import { installDragRegions } from "./shell";
import { installTheme } from "./theme";
import "./styles.css";

// Sent first: the back end answers while the page's script builds and draws its first frame.
const startRequests = sendStartRequests();
// Text laid out before the page's font has loaded is measured in the fallback families, which
// costs the first layout more than the font takes to load from the page itself.
const fontLoaded = document.fonts.load('16px "Figtree"');
installTheme();
installDragRegions();
void Promise.allSettled([loadStoredLanguage(), fontLoaded]).then(() => {
  createRoot(document.getElementById("root")!).render(<App startRequests={startRequests} />);
});
