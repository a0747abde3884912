// The workspace tool pages (attachments, rules, contacts, templates, themes,
// storage, MCP, help), loaded on first use in a chunk of their own.
// Placeholder until the pages land here.

import type { WorkspaceToolsProps } from "../app/paneProps";

export default function WorkspaceTools(props: WorkspaceToolsProps) {
  return <div className="tool-page" data-chunk="workspace-tools" data-tool={props.tool} />;
}
