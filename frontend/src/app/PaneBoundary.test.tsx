import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { PaneBoundary } from "./PaneBoundary";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Pane({ data }: { data: { subject: string } | null }) {
  return <span>{data!.subject}</span>;
}

describe("PaneBoundary", () => {
  it("a pane that fails on malformed data leaves the page running and recovers on new data", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const host = document.createElement("div");
    const root = createRoot(host);
    const page = (data: { subject: string } | null) => (
      <div>
        <PaneBoundary resetKey={data} className="reader-pane">
          <Pane data={data} />
        </PaneBoundary>
        <b>toolbar</b>
      </div>
    );
    act(() => root.render(page(null)));
    expect(host.innerHTML).toBe('<div><div class="reader-pane"></div><b>toolbar</b></div>');
    act(() => root.render(page({ subject: "Hi" })));
    expect(host.textContent).toBe("Hitoolbar");
    act(() => root.unmount());
  });
});
