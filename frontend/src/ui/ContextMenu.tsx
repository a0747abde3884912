// The page's right-click menu, used by the Sidebar and the message list. It
// opens at the pointer, moves back inside the window once it is laid out,
// and closes on a press outside it, Escape, a window resize, the window
// losing focus or a wheel turn. Escape is caught before the window's
// keyboard map sees it.

import { ChevronRight } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { placeMenu, submenuOpensLeft, SUBMENU_OVERLAP_PX } from "./menuPlacement";

export interface ContextMenuItem {
  id: string;
  label?: string;
  icon?: ReactNode;
  /** A hint shown at the right, such as "Del"; the key itself is the keyboard map's. */
  shortcut?: string;
  danger?: boolean;
  disabled?: boolean;
  /** The item is a separator line only. */
  divider?: boolean;
  children?: ContextMenuItem[];
  onClick?: () => void;
}

/** An open menu: where it was asked for and what it holds. */
export interface OpenMenu {
  x: number;
  y: number;
  items: ContextMenuItem[];
}

export interface ContextMenuProps {
  x: number;
  y: number;
  items: ContextMenuItem[];
  onClose(): void;
}

/** A submenu's first item lines up with its parent item. */
const SUBMENU_TOP_INSET_PX = 5;

export function ContextMenu({ x, y, items, onClose }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: x, top: y });
  const [openSub, setOpenSub] = useState<string | null>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    // Layout sizes: the opening animation scales the box a little.
    setPos(placeMenu({ x, y, width: el.offsetWidth, height: el.offsetHeight }, window.innerWidth, window.innerHeight));
  }, [x, y, items.length]);

  useEffect(() => {
    const shut = () => close.current();
    const onPress = (event: MouseEvent) => {
      if (ref.current && event.target instanceof Node && ref.current.contains(event.target)) return;
      shut();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      shut();
    };
    window.addEventListener("mousedown", onPress, true);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("resize", shut);
    window.addEventListener("blur", shut);
    // A wheel over the page closes the menu; one over the menu scrolls a long submenu.
    const onWheel = (event: WheelEvent) => {
      if (ref.current && event.target instanceof Node && ref.current.contains(event.target)) return;
      shut();
    };
    window.addEventListener("wheel", onWheel, { capture: true, passive: true });
    return () => {
      window.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("resize", shut);
      window.removeEventListener("blur", shut);
      window.removeEventListener("wheel", onWheel, { capture: true });
    };
  }, []);

  const run = (item: ContextMenuItem) => {
    if (item.disabled || item.children) return;
    item.onClick?.();
    close.current();
  };
  const subLeft = submenuOpensLeft(pos.left, window.innerWidth);

  return (
    <div
      ref={ref}
      className="context-menu"
      role="menu"
      style={{ left: pos.left, top: pos.top }}
      onContextMenu={(event) => event.preventDefault()}
    >
      {items.map((item) => (
        <MenuEntry key={item.id} item={item} onEnter={() => setOpenSub(item.children ? item.id : null)} onPick={() => run(item)}>
          {item.children ? (
            <ChevronRight size={13} className="context-menu-shortcut" />
          ) : (
            item.shortcut && <span className="context-menu-shortcut">{item.shortcut}</span>
          )}
          {item.children && openSub === item.id && <Submenu items={item.children} opensLeft={subLeft} run={run} />}
        </MenuEntry>
      ))}
    </div>
  );
}

/**
 * A submenu beside its item, to the left or right, overlapping the menu a
 * little. Once laid out it is moved up as far as it would pass the window's
 * bottom edge (it scrolls when it is taller than its cap).
 */
function Submenu({ items, opensLeft, run }: { items: ContextMenuItem[]; opensLeft: boolean; run(item: ContextMenuItem): void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(-SUBMENU_TOP_INSET_PX);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const rect = el.getBoundingClientRect();
    const placed = placeMenu({ x: rect.left, y: rect.top, width: el.offsetWidth, height: el.offsetHeight }, window.innerWidth, window.innerHeight);
    setTop(-SUBMENU_TOP_INSET_PX - (rect.top - placed.top));
  }, [items.length]);
  const side = opensLeft
    ? { right: `calc(100% - ${SUBMENU_OVERLAP_PX}px)`, left: "auto" }
    : { left: `calc(100% - ${SUBMENU_OVERLAP_PX}px)` };
  return (
    <div ref={ref} className="context-menu context-submenu" role="menu" style={{ position: "absolute", top, ...side }}>
      {items.map((child) => (
        // A pick in the submenu is not also a click on its parent item.
        <MenuEntry
          key={child.id}
          item={child}
          onPick={(event) => {
            event.stopPropagation();
            run(child);
          }}
        />
      ))}
    </div>
  );
}

/** One line of a menu: a divider, or the item's icon and label with what follows them. */
function MenuEntry(props: { item: ContextMenuItem; onEnter?: () => void; onPick(event: ReactMouseEvent): void; children?: ReactNode }) {
  const { item } = props;
  if (item.divider) return <div className="context-menu-divider" role="separator" />;
  return (
    <div
      role="menuitem"
      aria-disabled={item.disabled || undefined}
      aria-haspopup={item.children ? "menu" : undefined}
      className={`context-menu-item${item.danger ? " danger" : ""}${item.disabled ? " disabled" : ""}`}
      onMouseEnter={props.onEnter}
      onClick={props.onPick}
    >
      {item.icon}
      <span>{item.label}</span>
      {props.children}
    </div>
  );
}
