// The workspace tool pages (attachments, rules, contacts, templates, themes,
// storage, MCP, help), loaded on first use in a chunk of their own. The
// entry picks the page for the tool and hands it its properties; the pages
// not built yet show an empty page.

import type { WorkspaceToolsProps } from "../app/paneProps";
import { StoragePage } from "./StoragePage";
import { ThemesPage } from "./ThemesPage";

export default function WorkspaceTools(props: WorkspaceToolsProps) {
  switch (props.tool) {
    case "themes":
      return <ThemesPage {...props} />;
    case "storage":
      return <StoragePage onToast={props.onToast} onRefreshMail={props.onRefreshMail} />;
    default:
      return <div className="tool-page" data-chunk="workspace-tools" data-tool={props.tool} />;
  }
}
