// The add-account dialog. Placeholder until the dialog lands here.

export function AddAccountModal() {
  return <div className="modal-window" data-chunk="add-account" />;
}
