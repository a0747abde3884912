// Native answers arrive in any order. A query takes a ticket when it starts;
// its answer counts only while that ticket is still the newest one. Starting
// another query, or invalidating (a switch to a tool page), makes every
// answer still on its way stale.

export class SequenceGuard {
  private current = 0;

  /** Starts a new query and returns its ticket. */
  next(): number {
    this.current += 1;
    return this.current;
  }

  /** Drops every answer still on its way without starting a query. */
  invalidate(): void {
    this.current += 1;
  }

  isCurrent(ticket: number): boolean {
    return ticket === this.current;
  }
}
