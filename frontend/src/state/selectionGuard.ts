// The selected message and the guard on its detail: a detail answer counts
// only when the selection has not changed since the request started. Choosing
// another message and coming back also counts as a change, so an answer from
// before the round trip is dropped and the newer request decides.

import { SequenceGuard } from "./sequenceGuard";

export interface SelectionTicket {
  readonly id: string | null;
  readonly ticket: number;
}

export class SelectionGuard {
  private readonly sequence = new SequenceGuard();
  private selected: string | null = null;

  /** Records a new selection (null for none) and returns the ticket of its detail load. */
  select(id: string | null): SelectionTicket {
    this.selected = id;
    return { id, ticket: this.sequence.next() };
  }

  get selectedId(): string | null {
    return this.selected;
  }

  /** True while the selection made with this ticket is still the current one. */
  isCurrent(ticket: SelectionTicket): boolean {
    return this.sequence.isCurrent(ticket.ticket);
  }

  /** True while the given message is the selected one (however it got there). */
  isSelected(id: string): boolean {
    return this.selected === id;
  }
}
