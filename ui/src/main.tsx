import { createRoot } from "react-dom/client";
import { App } from "./App";
import { loadStoredLanguage } from "./i18n";
import { installDragRegions } from "./shell";
import { installTheme } from "./theme";
import "./styles.css";

installTheme();
installDragRegions();
void loadStoredLanguage().finally(() => {
  createRoot(document.getElementById("root")!).render(<App />);
});
