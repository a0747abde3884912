// The add-account dialog. Placeholder until the dialog lands here.

import type { AddAccountModalProps } from "../app/paneProps";

export function AddAccountModal(props: AddAccountModalProps) {
  return <div className="modal-window" data-chunk="add-account" data-providers={props.providers.length} />;
}
