import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppShell } from "./app/AppShell";
import { I18nProvider } from "./i18n/I18nProvider";
import { applyPageFonts } from "./theme/fonts";
import "./styles/app.css";

// Before the first render: the first layout then meets only the fonts it keeps.
applyPageFonts(document.documentElement);
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <I18nProvider>
        <AppShell />
      </I18nProvider>
    </StrictMode>,
  );
}
