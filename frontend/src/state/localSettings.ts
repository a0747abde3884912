// The four view settings the page keeps in the web view's local storage.
// Storage can fail at any step (disabled, full, or access itself throwing):
// a failed read gives the default, a failed write is ignored.

import { normalizeLanguagePref, type LanguagePref } from "../i18n/language";

/** The part of the Web Storage interface used here. */
export interface SettingsStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** A numeric setting: read as a number, used only when finite and inside [min, max]. */
export interface NumberSetting {
  readonly key: string;
  readonly min: number;
  readonly max: number;
  readonly fallback: number;
}

export const LANGUAGE_KEY = "corvane.language";
export const READER_ZOOM: NumberSetting = { key: "corvane.readerZoom", min: 80, max: 160, fallback: 100 };
export const SIDEBAR_WIDTH: NumberSetting = { key: "corvane.sidebarWidth", min: 180, max: 340, fallback: 228 };
export const LIST_WIDTH: NumberSetting = { key: "corvane.listWidth", min: 260, max: 520, fallback: 336 };

function pageStorage(): SettingsStorage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function readRaw(key: string, storage: SettingsStorage | null): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function writeRaw(key: string, value: string, storage: SettingsStorage | null): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Quota or access failure: the setting lasts only while the page runs.
  }
}

export function readNumberSetting(setting: NumberSetting, storage = pageStorage()): number {
  const raw = readRaw(setting.key, storage);
  if (raw === null || raw.trim() === "") return setting.fallback;
  const value = Number(raw);
  return Number.isFinite(value) && value >= setting.min && value <= setting.max ? value : setting.fallback;
}

/** Stores the value in whole units, kept inside the setting's range. */
export function writeNumberSetting(setting: NumberSetting, value: number, storage = pageStorage()): void {
  if (!Number.isFinite(value)) return;
  const kept = Math.min(setting.max, Math.max(setting.min, Math.round(value)));
  writeRaw(setting.key, String(kept), storage);
}

export function readLanguagePref(storage = pageStorage()): LanguagePref {
  return normalizeLanguagePref(readRaw(LANGUAGE_KEY, storage));
}

export function writeLanguagePref(pref: LanguagePref, storage = pageStorage()): void {
  writeRaw(LANGUAGE_KEY, pref, storage);
}
