// The text of a rejected native call, as the page shows it inside its own
// sentences ("同步遇到问题：{error}"). The shell rejects with the error's text;
// depending on how it got there that is a string, an Error, or something a
// script turned into "Error: …". The leading "Error: " is never shown.

const PREFIX = "Error: ";

export function errorText(error: unknown): string {
  let text: string;
  if (error instanceof Error) {
    text = error.message;
  } else if (typeof error === "string") {
    text = error;
  } else if (error === null || error === undefined) {
    text = "";
  } else if (typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    text = (error as { message: string }).message;
  } else {
    try {
      text = String(error);
    } catch {
      text = "";
    }
  }
  while (text.startsWith(PREFIX)) text = text.slice(PREFIX.length);
  return text;
}
