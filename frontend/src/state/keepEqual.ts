// Structural sharing for answers that replace page state. Every answer of
// the native side is parsed from JSON afresh, so each object in it is new
// even where nothing changed, and a pane that compares its properties by
// identity (React.memo) would draw again after every list query and every
// bootstrap reload. keepEqual hands back the previous value wherever the new
// one equals it, at every depth: an answer equal to the last one is the last
// one, and an answer with one changed row shares every other row.
//
// Load: one walk over the new answer (a list answer is at most a few
// thousand rows of some twenty fields), far less than drawing those rows.

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** The string field `key` of a record, by which rows of a list are matched. */
function idOf(value: unknown, key: string): string | undefined {
  if (!isPlainObject(value)) return undefined;
  const id = value[key];
  return typeof id === "string" ? id : undefined;
}

function keepEqualArray(prev: readonly unknown[], next: readonly unknown[], key: string): unknown[] {
  // Rows that carry an id are matched by it, so a row arriving at the top of
  // a list (or one removed from it, or moved) does not make every row after
  // it new. Matching only picks what a row is compared with: a row is kept
  // only when it equals the one it was matched to.
  const byId = new Map<string, unknown>();
  for (const item of prev) {
    const id = idOf(item, key);
    if (id !== undefined && !byId.has(id)) byId.set(id, item);
  }
  let same = prev.length === next.length;
  const out = next.map((item, index) => {
    const id = idOf(item, key);
    const before = id !== undefined && byId.has(id) ? byId.get(id) : index < prev.length ? prev[index] : undefined;
    const kept = keepEqual(before, item, key);
    if (!Object.is(kept, prev[index])) same = false;
    return kept;
  });
  return same ? (prev as unknown[]) : out;
}

function keepEqualObject(prev: Record<string, unknown>, next: Record<string, unknown>, key: string): Record<string, unknown> {
  const keys = Object.keys(next);
  let same = keys.length === Object.keys(prev).length;
  const out: Record<string, unknown> = {};
  for (const field of keys) {
    const had = Object.prototype.hasOwnProperty.call(prev, field);
    const kept = had ? keepEqual(prev[field], next[field], key) : next[field];
    if (!had || !Object.is(kept, prev[field])) same = false;
    out[field] = kept;
  }
  return same ? prev : out;
}

/**
 * `next`, with every part that equals the same part of `prev` replaced by
 * `prev`'s own; `prev` itself when the two are equal throughout. Arrays and
 * plain objects are compared member by member (array members with a string
 * field `key`, `id` unless told, by that field), anything else with Object.is.
 */
export function keepEqual<T>(prev: unknown, next: T, key = "id"): T {
  if (Object.is(prev, next)) return prev as T;
  if (Array.isArray(prev) && Array.isArray(next)) return keepEqualArray(prev, next, key) as T;
  if (isPlainObject(prev) && isPlainObject(next)) return keepEqualObject(prev, next, key) as T;
  return next;
}

/**
 * `project` with its answers kept as keepEqual keeps them: each answer has
 * every part that equals the last answer's replaced by that answer's own, so
 * a pane handed a part of the state (the accounts without what it does not
 * show) keeps its properties while that part stays the same. The same input
 * as last time answers the last answer without projecting again.
 */
export function keptProjection<A, R>(project: (input: A) => R): (input: A) => R {
  let last: { input: A; answer: R } | null = null;
  return (input) => {
    if (last !== null && Object.is(last.input, input)) return last.answer;
    const answer = keepEqual(last?.answer, project(input));
    last = { input, answer };
    return answer;
  };
}
