// One recipient line of the composer: the tokens, the text being typed and
// the contact suggestions under it. Enter, "," and Tab commit the text (cut
// at commas and semicolons, full-width ones too), leaving the field commits
// as well, and Backspace in an empty field takes the last token back. The
// composer reads `flushRef` to commit what is still typed before it saves
// or sends.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type MutableRefObject, type ReactNode } from "react";
import { Star, X } from "lucide-react";
import type { ContactSummary, EmailAddress } from "../bridge/records";
import { addContact, commitTyped, isValidAddress, suggestContacts } from "./composeLogic";

export interface RecipientFieldProps {
  label: string;
  /** The input's name (to, cc, bcc). */
  name: string;
  tokens: EmailAddress[];
  contacts: ContactSummary[];
  onChange(tokens: EmailAddress[]): void;
  placeholder: string;
  flushRef: MutableRefObject<(() => EmailAddress[]) | null>;
  /** Shown after the input (the Cc / Bcc link). */
  trailing?: ReactNode;
  autoFocus?: boolean;
}

export function RecipientField(props: RecipientFieldProps) {
  const { tokens, onChange } = props;
  const [text, setText] = useState("");
  const [focused, setFocused] = useState(false);
  const [dismissed, setDismissed] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);

  const suggestions = useMemo(
    () => (focused && !dismissed && props.contacts.length > 0 ? suggestContacts(props.contacts, tokens, text) : []),
    [focused, dismissed, props.contacts, tokens, text],
  );

  // The latest tokens and text for the composer's flush, which runs outside a render.
  const latest = useRef({ tokens, text });
  latest.current = { tokens, text };
  useEffect(() => {
    props.flushRef.current = () => {
      const { tokens: now, text: typed } = latest.current;
      if (typed.trim() === "") return now;
      const next = commitTyped(now, typed);
      latest.current = { tokens: next, text: "" };
      setText("");
      onChange(next);
      return next;
    };
  });

  const commit = () => {
    if (text.trim() === "") return;
    onChange(commitTyped(tokens, text));
    setText("");
  };
  const take = (c: ContactSummary) => {
    onChange(addContact(tokens, c));
    setText("");
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if ((e.ctrlKey || e.metaKey) && e.key === "Enter") return; // the composer sends
    if (suggestions.length > 0) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const n = suggestions.length;
        setHighlight((h) => (h + (e.key === "ArrowDown" ? 1 : n - 1)) % n);
        return;
      }
      if (e.key === "Enter" || e.key === "Tab") {
        e.preventDefault();
        take(suggestions[Math.min(highlight, suggestions.length - 1)] ?? suggestions[0]);
        return;
      }
      if (e.key === "Escape") {
        // Only the suggestions hide; the composer never sees this Escape.
        e.preventDefault();
        e.stopPropagation();
        e.nativeEvent.stopImmediatePropagation();
        setDismissed(true);
        return;
      }
    }
    if (e.key === "Enter" || e.key === "," || (e.key === "Tab" && text.trim() !== "")) {
      if (text.trim() !== "") {
        e.preventDefault();
        commit();
      } else if (e.key !== "Tab") {
        e.preventDefault();
      }
      return;
    }
    if (e.key === "Backspace" && text === "" && tokens.length > 0) {
      e.preventDefault();
      onChange(tokens.slice(0, -1));
    }
  };

  return (
    <div className="compose-field" data-field={props.name} onClick={() => inputRef.current?.focus()}>
      <span className="compose-label">{props.label}</span>
      {tokens.map((tok, i) => (
        <span key={`${tok.address}-${i}`} className={`compose-token${isValidAddress(tok.address) ? "" : " invalid"}`} data-address={tok.address}>
          {tok.name ? `${tok.name} <${tok.address}>` : tok.address}
          <button
            type="button"
            className="compose-token-remove"
            aria-label={`× ${tok.address}`}
            onClick={(e) => {
              e.stopPropagation();
              onChange(tokens.filter((_, j) => j !== i));
            }}
          >
            <X size={11} />
          </button>
        </span>
      ))}
      <input
        ref={inputRef}
        name={props.name}
        aria-label={props.label}
        autoFocus={props.autoFocus}
        value={text}
        placeholder={tokens.length === 0 ? props.placeholder : ""}
        autoComplete="off"
        onChange={(e) => {
          setText(e.target.value);
          setDismissed(false);
          setHighlight(0);
        }}
        onFocus={() => setFocused(true)}
        onBlur={() => {
          setFocused(false);
          commit();
        }}
        onKeyDown={onKeyDown}
      />
      {props.trailing}
      {suggestions.length > 0 && (
        <div className="compose-suggestions" role="listbox">
          {suggestions.map((c, i) => (
            <div
              key={c.address}
              role="option"
              aria-selected={i === highlight}
              className={`compose-suggestion${i === highlight ? " active" : ""}`}
              // Picking with the mouse keeps the focus in the field.
              onMouseDown={(e) => {
                e.preventDefault();
                take(c);
              }}
            >
              <span className="compose-suggestion-avatar">{((c.name || c.address).trim()[0] ?? "?").toUpperCase()}</span>
              <span className="compose-suggestion-lines">
                <span>
                  {c.name || c.address}
                  {c.isVip && <Star size={11} color="#f59e0b" fill="#f59e0b" />}
                </span>
                {c.name && <span className="compose-muted">{c.address}</span>}
              </span>
              <span className="compose-muted">{c.messageCount}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
