// The parts of the page that load on first use, each in its own script file
// under /assets/: the composer, the workspace tools, the add-account dialog
// with the command palette, and the standalone reader. Everything else is in
// the main bundle.

import { lazy, memo } from "react";

// Memoised like the panes: the open composer draws again only when one of
// its own properties changes, not for every sync notice or toast while the
// user writes.
export const ComposeModal = memo(lazy(() => import("../composer/ComposeModal")));
export const WorkspaceTools = lazy(() => import("../tools/WorkspaceTools"));
export const AddAccountModal = lazy(() =>
  import("../dialogs/accountAndPalette").then((chunk) => ({ default: chunk.AddAccountModal })),
);
export const CommandPalette = lazy(() =>
  import("../dialogs/accountAndPalette").then((chunk) => ({ default: chunk.CommandPalette })),
);
export const StandaloneReaderModal = lazy(() => import("../reader/StandaloneReaderModal"));
