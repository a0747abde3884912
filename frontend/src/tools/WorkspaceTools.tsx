// The workspace tool pages (attachments, rules, contacts, templates, themes,
// storage, MCP, help), loaded on first use in a chunk of their own. The
// entry picks the page for the tool and hands it only the properties it
// uses; a tool it does not know shows an empty page. The pages are
// memoised: new mail, a count, a status line or a property of another page
// (the update progress while the contacts are open) draws this switch again,
// which costs nothing, and leaves the open page as it is drawn.

import type { WorkspaceToolsProps } from "../app/paneProps";
import { AttachmentsPage } from "./AttachmentsPage";
import { ContactsPage } from "./ContactsPage";
import { HelpPage } from "./HelpPage";
import { McpPage } from "./McpPage";
import { RulesPage } from "./RulesPage";
import { StoragePage } from "./StoragePage";
import { TemplatesPage } from "./TemplatesPage";
import { ThemesPage } from "./ThemesPage";

export default function WorkspaceTools(props: WorkspaceToolsProps) {
  switch (props.tool) {
    case "attachments":
      return <AttachmentsPage onToast={props.onToast} />;
    case "rules":
      return <RulesPage accountCount={props.accounts.length} onToast={props.onToast} onRefreshMail={props.onRefreshMail} />;
    case "contacts":
      return <ContactsPage onComposeWith={props.onComposeWith} onToast={props.onToast} onRefreshMail={props.onRefreshMail} />;
    case "templates":
      return <TemplatesPage onComposeWith={props.onComposeWith} onToast={props.onToast} onRefreshMail={props.onRefreshMail} />;
    case "themes":
      return (
        <ThemesPage prefs={props.prefs} onUpdatePrefs={props.onUpdatePrefs} onSwitchLanguage={props.onSwitchLanguage} onToast={props.onToast} onRefreshMail={props.onRefreshMail} />
      );
    case "storage":
      return <StoragePage onToast={props.onToast} onRefreshMail={props.onRefreshMail} />;
    case "mcp":
      return <McpPage mcpInfo={props.mcpInfo} onToast={props.onToast} />;
    case "help":
      return (
        <HelpPage
          appVersion={props.appVersion}
          updateResult={props.updateResult}
          updateProgress={props.updateProgress}
          onToast={props.onToast}
          onUpdateNotice={props.onUpdateNotice}
        />
      );
    default:
      return <div className="tool-page" data-chunk="workspace-tools" data-tool={props.tool} />;
  }
}
