import { describe, expect, it } from "vitest";
import { errorText } from "./errorText";

describe("errorText", () => {
  const throwing = {
    toString() {
      throw new Error("no text");
    },
  };
  it.each<[string, unknown, string]>([
    ["a rejection with the error's text", "连接超时", "连接超时"],
    ["an Error", new Error("dial imap.example.com: timeout"), "dial imap.example.com: timeout"],
    ["a text with the script prefix", "Error: 存储尚未初始化", "存储尚未初始化"],
    ["an Error whose message carries the prefix", new Error("Error: auth failed"), "auth failed"],
    ["a prefix added twice", "Error: Error: x", "x"],
    ["a prefix only at the start is removed", "step: Error: cause", "step: Error: cause"],
    ["a plain object with a message", { message: "bad json" }, "bad json"],
    ["a number", 42, "42"],
    ["nothing", undefined, ""],
    ["null", null, ""],
    ["an object that cannot be turned into text", throwing, ""],
  ])("%s", (_name, error, expected) => {
    expect(errorText(error)).toBe(expected);
  });
});
