// The standalone reader window over the page, loaded on first use in a chunk
// of its own. Placeholder until the reader lands here.

export default function StandaloneReaderModal() {
  return <div className="modal-window" data-chunk="standalone-reader" />;
}
