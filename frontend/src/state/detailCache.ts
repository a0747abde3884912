// The detail cache: the last 25 message details the page loaded, by message
// id, oldest first. Only complete details (body loaded) are ever served from
// it; a header-only detail is fetched again on every selection.

/** The part of a `MessageDetailResult` the cache looks at. */
export interface CachedDetail {
  readonly message?: { readonly isBodyLoaded?: boolean } | null;
}

export const DETAIL_CACHE_CAPACITY = 25;

export class DetailCache<T extends CachedDetail> {
  private readonly entries = new Map<string, T>();

  constructor(private readonly capacity = DETAIL_CACHE_CAPACITY) {}

  /** Stores the detail as the newest entry; the oldest goes when the cache is over capacity. */
  store(id: string, detail: T): void {
    this.entries.delete(id);
    this.entries.set(id, detail);
    while (this.entries.size > this.capacity) {
      const oldest = this.entries.keys().next().value as string;
      this.entries.delete(oldest);
    }
  }

  /** The cached detail when its body is loaded, else undefined. */
  usable(id: string): T | undefined {
    const detail = this.entries.get(id);
    return detail?.message?.isBodyLoaded === true ? detail : undefined;
  }

  drop(id: string): void {
    this.entries.delete(id);
  }

  clear(): void {
    this.entries.clear();
  }

  get size(): number {
    return this.entries.size;
  }
}
