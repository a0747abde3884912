// The composer, loaded on first use in a chunk of its own. Placeholder until
// the composer itself lands here.

export default function ComposeModal() {
  return <div className="compose-modal" data-chunk="composer" />;
}
