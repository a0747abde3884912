// The middle pane: the result of the current list query in rows, with the
// search box and its chips, the filter tabs, the display settings, the
// banners (trash, active filters, multi-selection), the account chips, the
// button that loads older mail and the rows' right-click menus. A view over
// AppShell's state; every change goes back through the `on…` callbacks.
//
// Lists of thousands of messages stay fast: only the render count of rows is
// drawn (120, growing near the bottom), and a row is drawn again only when
// its own data changes (MessageRow).

import {
  ArrowDownUp,
  CheckCheck,
  ExternalLink,
  FolderInput,
  Forward,
  ListChecks,
  Mail,
  MailOpen,
  PenLine,
  RefreshCw,
  Reply,
  ReplyAll,
  Search,
  SlidersHorizontal,
  Star,
  Trash2,
  UserSearch,
  Copy,
  Archive,
  X,
} from "lucide-react";
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { MessageListProps } from "../app/paneProps";
import { countRender } from "../app/renderCounts";
import type { BatchActionName } from "../bridge/nativeApi";
import type { MailAccount, MailMessage, SmartHighlight } from "../bridge/records";
import { useI18n } from "../i18n/I18nProvider";
import type { ListFilter } from "../state/shellState";
import { accountColorHex, DEFAULT_ACCOUNT_COLOR } from "../theme/accountColors";
import { ContextMenu, type ContextMenuItem, type OpenMenu } from "../ui/ContextMenu";
import { rowBadge } from "../ui/providerBadges";
import { DisplayPopover } from "./DisplayPopover";
import { listContent, msToNextLocalDay, timeLabel } from "./listContent";
import { isDraft, MessageRow, type RowHandlers, type RowLook } from "./MessageRow";
import { CHIPS_LINGER_MS, SEARCH_CHIPS, SEARCH_INPUT_ID } from "./searchBox";
import { rowClick, shiftCheck, toggleCheck, type ListSelection } from "./selectionRules";
import { cutGroups, grownRenderCount, INITIAL_RENDER_COUNT, isNearBottom, renderCountForSelection, RENDER_STEP } from "./windowing";

/** How long the copied mark of a highlight stays. */
const COPIED_MS = 1500;

const FILTERS: ReadonlyArray<readonly [ListFilter, "全部" | "未读" | "星标" | "含附件"]> = [
  ["all", "全部"],
  ["unread", "未读"],
  ["starred", "星标"],
  ["attachments", "含附件"],
];

function plural(n: number): string {
  return n === 1 ? "" : "s";
}

function MessageListImpl(props: MessageListProps) {
  countRender("list");
  const { t, tr, locale } = useI18n();
  const prefs = props.prefs;
  const [popoverOpen, setPopoverOpen] = useState(false);
  const [oldestFirst, setOldestFirst] = useState(false);
  const [copied, setCopied] = useState<string | null>(null);
  const [searchFocused, setSearchFocused] = useState(false);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // The render count returns to the first window whenever what the list means changes.
  const windowKey = `${props.title}\u0000${props.filter}\u0000${props.searchText}\u0000${props.accountFilterId}\u0000${oldestFirst}`;
  const [windowState, setWindowState] = useState({ key: windowKey, count: INITIAL_RENDER_COUNT });
  const baseCount = windowState.key === windowKey ? windowState.count : INITIAL_RENDER_COUNT;

  // Today's and yesterday's labels and the date groups move on at local
  // midnight, also in a list that nothing else draws again.
  const [nextMidnight, setNextMidnight] = useState(() => Date.now() + msToNextLocalDay(Date.now()));
  useEffect(() => {
    const at = Math.max(0, nextMidnight - Date.now()) + 1000;
    const timer = setTimeout(() => setNextMidnight(Date.now() + msToNextLocalDay(Date.now())), at);
    return () => clearTimeout(timer);
  }, [nextMidnight]);

  const now = Date.now();
  const content = useMemo(
    () =>
      listContent(props.messages, {
        fold: prefs.listConversationFold === true,
        oldestFirst,
        groupByDate: prefs.listDateGrouping === true,
        now,
      }),
    // `now` moves on every drawing; the groups are worked out again when the list or the day changes.
    [props.messages, prefs.listConversationFold, prefs.listDateGrouping, oldestFirst, nextMidnight],
  );
  const { visibleIds, rows } = content;
  // The keyboard map moves the selection in this order. The ids are
  // published once the drawing is committed (before the browser delivers the
  // next key), never written while drawing, and are empty once no list is shown.
  const visibleIdsRef = props.visibleIdsRef;
  useLayoutEffect(() => {
    visibleIdsRef.current = visibleIds;
    return () => {
      visibleIdsRef.current = [];
    };
  }, [visibleIdsRef, visibleIds]);

  const selectedIndex = props.selectedId === null ? -1 : visibleIds.indexOf(props.selectedId);
  const renderCount = renderCountForSelection(baseCount, selectedIndex);
  useEffect(() => {
    if (windowState.key !== windowKey || windowState.count !== renderCount) setWindowState({ key: windowKey, count: renderCount });
  }, [windowKey, renderCount, windowState]);
  const shownGroups = cutGroups(content.groups, renderCount);
  const shownCount = Math.min(renderCount, rows.length);

  // A list of another meaning starts at its top, as its window does.
  useLayoutEffect(() => {
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
  }, [windowKey]);

  // After the selection changes, or the window grew to reach the selected row,
  // that row comes into view with the least movement. A window that grew
  // because the user scrolled near the bottom leaves the scroll position
  // alone: pulling it back to the selected row would undo the scrolling.
  const grownForSelection = renderCount !== baseCount ? renderCount : 0;
  useLayoutEffect(() => {
    if (props.selectedId === null) return;
    const el = scrollRef.current?.querySelector(`[data-message-id="${CSS.escape(props.selectedId)}"]`);
    el?.scrollIntoView({ block: "nearest" });
  }, [props.selectedId, grownForSelection]);

  useEffect(
    () => () => {
      if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
      if (blurTimer.current !== null) clearTimeout(blurTimer.current);
    },
    [],
  );

  const accountsById = useMemo(() => new Map(props.accounts.map((a) => [a.id, a])), [props.accounts]);
  const colorOf = (account: MailAccount | undefined) => (account ? accountColorHex(account.color) : DEFAULT_ACCOUNT_COLOR);
  const look: RowLook = useMemo(
    () => ({
      density: typeof prefs.listDensity === "string" && prefs.listDensity !== "" ? prefs.listDensity : "comfortable",
      subjectFirst: prefs.listTitleFirst === "subject",
      previewLines: typeof prefs.listPreviewLines === "number" ? Math.max(0, Math.min(3, Math.floor(prefs.listPreviewLines))) : 0,
      avatars: prefs.showListAvatars === true,
      highlights: prefs.showListHighlights === true,
      accountBadges: prefs.showAccountBadges === true,
    }),
    [prefs.listDensity, prefs.listTitleFirst, prefs.listPreviewLines, prefs.showListAvatars, prefs.showListHighlights, prefs.showAccountBadges],
  );

  const selection: ListSelection = {
    multiMode: props.multiMode,
    checkedIds: props.checkedIds,
    anchorId: props.selectionAnchorId,
    selectedId: props.selectedId,
  };
  const checkedSet = new Set(props.checkedIds);

  const clearMulti = () => props.onSelectionChange({ multiMode: false, checkedIds: [] });
  const batch = (action: BatchActionName) => {
    if (props.checkedIds.length === 0) return;
    props.onBatchAction([...props.checkedIds], action);
    clearMulti();
  };

  const copyHighlight = (highlight: SmartHighlight) => {
    props.onCopyHighlight(highlight.copyValue, highlight.label);
    setCopied(highlight.id);
    if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => {
      copiedTimer.current = null;
      setCopied(null);
    }, COPIED_MS);
  };

  const batchMenu = (n: number): ContextMenuItem[] => [
    { id: "read", label: tr(`将已选 ${n} 封标为已读`, `Mark ${n} Selected as Read`, `選択した ${n} 件を既読にする`), icon: <MailOpen size={14} />, onClick: () => batch("read") },
    { id: "unread", label: tr(`将已选 ${n} 封标为未读`, `Mark ${n} Selected as Unread`, `選択した ${n} 件を未読にする`), icon: <Mail size={14} />, onClick: () => batch("unread") },
    { id: "star", label: tr(`给已选 ${n} 封加星标`, `Star ${n} Selected`, `選択した ${n} 件にスター`), icon: <Star size={14} />, shortcut: "S", onClick: () => batch("star") },
    { id: "archive", label: tr(`归档已选 ${n} 封邮件`, `Archive ${n} Selected`, `選択した ${n} 件をアーカイブ`), icon: <Archive size={14} />, shortcut: "E", onClick: () => batch("archive") },
    { id: "d1", divider: true },
    { id: "delete", label: tr(`删除已选 ${n} 封邮件`, `Delete ${n} Selected`, `選択した ${n} 件を削除`), icon: <Trash2 size={14} />, shortcut: "Del", danger: true, onClick: () => batch("delete") },
    { id: "d2", divider: true },
    { id: "clear", label: tr("取消多选", "Clear Selection", "選択を解除"), icon: <X size={14} />, shortcut: "Esc", onClick: clearMulti },
  ];

  const messageMenu = (m: MailMessage): ContextMenuItem[] => {
    const items: ContextMenuItem[] = [];
    if (isDraft(m)) {
      items.push({ id: "draft", label: tr("继续编辑草稿", "Continue Editing Draft", "下書きを編集"), icon: <PenLine size={14} />, onClick: () => props.onResumeDraft(m) });
    }
    items.push(
      { id: "standalone", label: tr("在独立窗口打开", "Open in Standalone Window", "別ウィンドウで開く"), icon: <ExternalLink size={14} />, shortcut: "Enter", onClick: () => props.onOpenStandalone(m) },
      { id: "d1", divider: true },
      { id: "reply", label: t("回复"), icon: <Reply size={14} />, shortcut: "R", onClick: () => props.onReply(m, false) },
      { id: "reply-all", label: t("全部回复"), icon: <ReplyAll size={14} />, shortcut: "A", onClick: () => props.onReply(m, true) },
      { id: "forward", label: t("转发"), icon: <Forward size={14} />, shortcut: "F", onClick: () => props.onForward(m) },
      { id: "d2", divider: true },
      { id: "read", label: m.isRead ? t("标为未读") : t("标为已读"), icon: m.isRead ? <Mail size={14} /> : <MailOpen size={14} />, shortcut: "U", onClick: () => props.onToggleRead(m) },
      { id: "star", label: m.isStarred ? t("取消星标") : t("加星标"), icon: <Star size={14} />, shortcut: "S", onClick: () => props.onToggleStar(m) },
      { id: "archive", label: t("归档"), icon: <Archive size={14} />, shortcut: "E", onClick: () => props.onArchive(m) },
    );
    const targets = props.readFolders().filter((f) => f.accountId === m.accountId && f.id !== m.folderId);
    if (targets.length > 0) {
      items.push({
        id: "move",
        label: tr("移动到文件夹", "Move to Folder", "フォルダへ移動"),
        icon: <FolderInput size={14} />,
        children: targets.map((f) => ({ id: `move-${f.id}`, label: f.displayName, onClick: () => props.onMoveMessage(m, f.id, f.role) })),
      });
    }
    items.push(
      {
        id: "delete",
        label: m.folderRole === "trash" ? tr("永久删除", "Delete Permanently", "完全に削除") : t("删除"),
        icon: <Trash2 size={14} />,
        shortcut: "Del",
        danger: true,
        onClick: () => props.onDelete(m),
      },
      { id: "d3", divider: true },
      {
        id: "filter-sender",
        label: tr("筛选此发件人往来邮件", "Filter by This Sender", "この差出人で絞り込む"),
        icon: <UserSearch size={14} />,
        onClick: () => props.onSearchChange(m.from?.address ?? ""),
      },
      {
        id: "copy-sender",
        label: tr("复制发件人邮箱", "Copy Sender Address", "差出人アドレスをコピー"),
        icon: <Copy size={14} />,
        onClick: () => props.onCopyHighlight(m.from?.address ?? "", m.from?.address ?? ""),
      },
    );
    return items;
  };

  // Rows read their handlers at the moment of an event, which comes after
  // the drawing it belongs to is committed.
  const handlers = useRef<RowHandlers>(null as unknown as RowHandlers);
  useLayoutEffect(() => {
    handlers.current = {
      onClick: (m, event) => {
        const keys = { shift: event.shiftKey, ctrl: event.ctrlKey || event.metaKey };
        if (keys.shift) window.getSelection()?.removeAllRanges();
        const outcome = rowClick(selection, visibleIds, m.id, keys);
        if (outcome.kind === "change") {
          props.onSelectionChange(outcome.change);
          return;
        }
        if (props.multiMode || props.checkedIds.length > 0) props.onSelectionChange({ multiMode: false, checkedIds: [], anchorId: m.id });
        props.onSelectMessage(m.id);
      },
      onDoubleClick: (m, event) => {
        if (event.shiftKey || event.ctrlKey || event.metaKey || props.multiMode) return;
        if (isDraft(m)) props.onResumeDraft(m);
        else props.onOpenStandalone(m);
      },
      onContextMenu: (m, event) => {
        event.preventDefault();
        const checked = props.checkedIds;
        const items = checked.length > 1 && checked.includes(m.id) ? batchMenu(checked.length) : messageMenu(m);
        setMenu({ x: event.clientX, y: event.clientY, items });
      },
      onCheck: (m, shift) => props.onSelectionChange(shift ? shiftCheck(selection, visibleIds, m.id) : toggleCheck(selection, m.id)),
      onToggleRead: props.onToggleRead,
      onToggleStar: props.onToggleStar,
      onArchive: props.onArchive,
      onDelete: props.onDelete,
      onResumeDraft: props.onResumeDraft,
      onCopyHighlight: copyHighlight,
    };
  });

  const onScroll = () => {
    const el = scrollRef.current;
    if (!el || renderCount >= rows.length) return;
    if (isNearBottom(el.scrollTop, el.clientHeight, el.scrollHeight)) {
      setWindowState({ key: windowKey, count: grownRenderCount(renderCount, rows.length) });
    }
  };

  const unreadIds = rows.filter((m) => !m.isRead).map((m) => m.id);
  const filtering = props.searchText.trim() !== "" || props.filter !== "all" || props.accountFilterId !== "";
  const allChecked = visibleIds.length > 0 && visibleIds.every((id) => checkedSet.has(id));
  const nChecked = props.checkedIds.length;
  const chipsShown = searchFocused && props.searchText === "";

  return (
    <section className="message-list" style={{ width: props.width }}>
      <div className="list-header">
        <div className="list-toolbar">
          <div className="list-search">
            <Search size={13} className="list-search-icon" />
            <input
              id={SEARCH_INPUT_ID}
              className="input-field"
              type="text"
              autoComplete="off"
              spellCheck={false}
              value={props.searchText}
              placeholder={tr("搜索邮件… 支持 from: / subject: / is:unread", "Search mail… (from:, subject:, is:unread)", "メール検索… (from: / subject: / is:unread)")}
              onChange={(event) => props.onSearchChange(event.target.value)}
              onFocus={() => {
                if (blurTimer.current !== null) clearTimeout(blurTimer.current);
                setSearchFocused(true);
              }}
              onBlur={() => {
                blurTimer.current = setTimeout(() => setSearchFocused(false), CHIPS_LINGER_MS);
              }}
            />
            {props.searchText !== "" && (
              <button type="button" className="btn-icon list-search-clear" title={t("清除搜索")} aria-label={t("清除搜索")} onClick={() => props.onSearchChange("")}>
                <X size={13} />
              </button>
            )}
            {chipsShown && (
              <div className="list-search-chips">
                {SEARCH_CHIPS.map(({ label, text }) => (
                  <button
                    key={text}
                    type="button"
                    className="filter-chip"
                    onMouseDown={(event) => {
                      // Chosen on press, so the box keeps its focus.
                      event.preventDefault();
                      props.onSearchChange(text);
                    }}
                  >
                    {t(label)}
                  </button>
                ))}
                <span className="list-search-hint">from: / subject:</span>
              </div>
            )}
          </div>
          <button
            type="button"
            className={`btn-icon${props.multiMode ? " active" : ""}`}
            title={tr("批量多选（也支持按住 Shift / Ctrl 点击）", "Multi-select (or Shift/Ctrl+Click)", "複数選択（Shift / Ctrl クリック対応）")}
            aria-pressed={props.multiMode}
            onClick={() => props.onSelectionChange({ multiMode: !props.multiMode, checkedIds: [] })}
          >
            <ListChecks size={15} />
          </button>
          <div style={{ position: "relative" }}>
            <button
              type="button"
              className={`btn-icon${popoverOpen ? " active" : ""}`}
              title={t("列表显示偏好")}
              aria-expanded={popoverOpen}
              onClick={() => setPopoverOpen((open) => !open)}
            >
              <SlidersHorizontal size={15} />
            </button>
            {popoverOpen && <DisplayPopover prefs={prefs} onUpdatePrefs={props.onUpdatePrefs} onClose={() => setPopoverOpen(false)} />}
          </div>
        </div>
        <div className="list-tabs">
          {FILTERS.map(([filter, label]) => (
            <button
              key={filter}
              type="button"
              className={`filter-tab-btn${props.filter === filter ? " active" : ""}`}
              onClick={() => props.onFilterChange(filter)}
            >
              {t(label)}
            </button>
          ))}
          <span className="list-tabs-end">
            {unreadIds.length > 0 && (
              <button
                type="button"
                className="btn-icon"
                title={tr(
                  `将当前列表 ${unreadIds.length} 封未读全部标为已读`,
                  `Mark all ${unreadIds.length} visible as read`,
                  `表示中の未読 ${unreadIds.length} 件をすべて既読にする`,
                )}
                onClick={() => props.onBatchAction(unreadIds, "read")}
              >
                <CheckCheck size={14} />
              </button>
            )}
            <button
              type="button"
              className={`btn-icon${oldestFirst ? " active" : ""}`}
              title={oldestFirst ? t("当前按最早优先，点击切最新优先") : t("当前按最新优先，点击切最早优先")}
              onClick={() => setOldestFirst((v) => !v)}
            >
              <ArrowDownUp size={14} />
            </button>
            <span className="list-count">{rows.length}</span>
          </span>
        </div>
      </div>

      {props.isTrashView && rows.length > 0 && (
        <div className="list-banner danger">
          <span>{tr("废纸篓中的邮件可一键清空", "Clear all emails in Trash", "ゴミ箱のメールを一括削除できます")}</span>
          <button type="button" className="btn btn-danger" onClick={props.onEmptyTrash}>
            {tr("清空废纸篓", "Empty Trash", "ゴミ箱を空にする")}
          </button>
        </div>
      )}
      {filtering && (
        <div className="list-banner">
          <span>{tr(`匹配 ${rows.length} 封邮件`, `${rows.length} matching email${plural(rows.length)}`, `${rows.length} 件一致`)}</span>
          <button
            type="button"
            className="btn"
            onClick={() => {
              props.onSearchChange("");
              props.onFilterChange("all");
              props.onAccountFilterChange("");
            }}
          >
            {t("清除筛选")}
          </button>
        </div>
      )}
      {(props.multiMode || nChecked > 0) && (
        <div className="list-banner list-multi-bar">
          <span>{tr(`已选 ${nChecked} 封`, `${nChecked} selected`, `${nChecked} 件選択中`)}</span>
          <span className="list-multi-actions">
            <button
              type="button"
              className="btn"
              onClick={() => props.onSelectionChange({ multiMode: true, checkedIds: allChecked ? [] : [...visibleIds] })}
            >
              {allChecked ? tr("取消全选", "None", "解除") : tr("全选", "All", "全選択")}
            </button>
            <button type="button" className="btn" onClick={clearMulti}>
              {tr("退出", "Done", "終了")}
            </button>
            <button type="button" className="btn-icon" title={t("批量已读")} onClick={() => batch("read")}>
              <MailOpen size={14} />
            </button>
            <button type="button" className="btn-icon" title={t("批量星标")} onClick={() => batch("star")}>
              <Star size={14} />
            </button>
            <button type="button" className="btn-icon" title={t("批量归档")} onClick={() => batch("archive")}>
              <Archive size={14} />
            </button>
            <button type="button" className="btn-icon btn-danger" title={tr("批量删除 (Del)", "Delete Selected (Del)", "一括削除 (Del)")} onClick={() => batch("delete")}>
              <Trash2 size={14} />
            </button>
          </span>
        </div>
      )}
      {props.accounts.length > 1 && (
        <div className="list-account-chips">
          <button type="button" className={`account-chip${props.accountFilterId === "" ? " active" : ""}`} onClick={() => props.onAccountFilterChange("")}>
            {t("全部")}
          </button>
          {props.accounts.map((account) => (
            <button
              key={account.id}
              type="button"
              className={`account-chip${props.accountFilterId === account.id ? " active" : ""}`}
              onClick={() => props.onAccountFilterChange(account.id)}
            >
              <span className="row-badge-dot" style={{ background: colorOf(account) }} />
              {account.displayName}
            </button>
          ))}
        </div>
      )}

      <div className="list-scroll" ref={scrollRef} onScroll={onScroll} role="listbox" aria-multiselectable="true">
        {rows.length === 0 ? (
          <div className="list-empty">
            <Mail size={28} />
            <span>{t("当前视图暂无邮件")}</span>
          </div>
        ) : (
          shownGroups.map((group, index) => (
            <div key={group.label ?? `g${index}`} role="group">
              {group.label !== null && <div className="list-group-label">{t(group.label)}</div>}
              {group.messages.map((m) => {
                const account = accountsById.get(m.accountId);
                return (
                  <MessageRow
                    key={m.id}
                    message={m}
                    handlers={handlers}
                    look={look}
                    timeLabel={timeLabel(m.date, now, locale, t)}
                    color={colorOf(account)}
                    badge={rowBadge(account)}
                    selected={m.id === props.selectedId}
                    checked={checkedSet.has(m.id)}
                    multiMode={props.multiMode}
                    copied={copied !== null && m.highlights?.[0]?.id === copied}
                  />
                );
              })}
            </div>
          ))
        )}
        {shownCount < rows.length && (
          <button
            type="button"
            className="btn list-show-more"
            onClick={() => setWindowState({ key: windowKey, count: grownRenderCount(renderCount, rows.length, RENDER_STEP) })}
          >
            {tr(`显示更多（已渲染 ${shownCount} / ${rows.length} 封）`, `Show more (${shownCount} / ${rows.length})`, `さらに表示 (${shownCount} / ${rows.length} 件)`)}
          </button>
        )}
        {props.canLoadOlder && (
          <button type="button" className="btn list-load-older" disabled={props.loadingOlder} onClick={props.onLoadOlder}>
            <RefreshCw size={13} className={props.loadingOlder ? "spin" : undefined} />
            {props.loadingOlder
              ? tr("正在拉取更早邮件…", "Loading older emails…", "過去のメールを取得中…")
              : tr("拉取更早 200 封邮件", "Load 200 Older Emails", "さらに古いメールを200件読み込む")}
          </button>
        )}
      </div>

      {menu && <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} />}
    </section>
  );
}

/** Drawn again only when a property changes (AppShell keeps them by identity). */
export const MessageList = memo(MessageListImpl);
