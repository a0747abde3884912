// The standalone reader window over the page, loaded on first use in a chunk
// of its own. Placeholder until the reader lands here.

import type { StandaloneReaderProps } from "../app/paneProps";

export default function StandaloneReaderModal(props: StandaloneReaderProps) {
  return <div className="modal-window" data-chunk="standalone-reader" data-message-id={props.messageId} />;
}
