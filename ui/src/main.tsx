import { createRoot } from "react-dom/client";
import { sendStartRequests } from "./api";
import { App } from "./App";
import { loadStoredLanguage } from "./i18n";
import { installDragRegions } from "./shell";
import { installTheme } from "./theme";
import "./styles.css";

// Sent first: the back end answers while the page's script builds and draws its first frame.
const startRequests = sendStartRequests();
installTheme();
installDragRegions();
void loadStoredLanguage().finally(() => {
  createRoot(document.getElementById("root")!).render(<App startRequests={startRequests} />);
});
