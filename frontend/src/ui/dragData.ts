// A message row dragged from the list carries its id under this type; the
// Sidebar's drop targets accept nothing else.
export const MESSAGE_DRAG_TYPE = "text/corvane-message-id";

export function carriesMessage(types: ArrayLike<string> | null | undefined): boolean {
  return Array.from(types ?? []).includes(MESSAGE_DRAG_TYPE);
}
