// The list's search box: its element id (the keyboard map focuses it by this
// id) and the chips it offers while it has focus and is empty, each putting
// a search term with its trailing blank into the box.

import { tk } from "../i18n/dictionary";

export const SEARCH_INPUT_ID = "corvane-search-input";

export const SEARCH_CHIPS = [
  { label: tk("未读"), text: "is:unread " },
  { label: tk("含附件"), text: "has:attachment " },
  { label: tk("星标"), text: "is:starred " },
] as const;

/** The chips stay this long after the box loses focus, so that a press on one still lands. */
export const CHIPS_LINGER_MS = 140;
