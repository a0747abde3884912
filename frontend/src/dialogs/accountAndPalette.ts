// One chunk for the add-account dialog and the command palette: both are
// opened rarely and mostly one right after the other (a new user adds an
// account, a returning one opens the palette), so they load together.

export { AddAccountModal } from "./AddAccountModal";
export { CommandPalette } from "./CommandPalette";
