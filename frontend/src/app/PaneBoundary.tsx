// Keeps a pane's rendering failure inside the pane: the rest of the page
// goes on working, and the pane is drawn again when its data next changes
// (`resetKey`). A pane that throws is a fault of the page, but it must not
// take the user's whole window with it.

import { Component, type ReactNode } from "react";

interface Props {
  /** Any change of this value draws the pane again after a failure. */
  resetKey: unknown;
  className?: string;
  children: ReactNode;
}

interface State {
  failed: boolean;
  /** The reset key of the last render. */
  key: unknown;
}

export class PaneBoundary extends Component<Props, State> {
  state: State = { failed: false, key: undefined };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (Object.is(state.key, props.resetKey)) return null;
    return { key: props.resetKey, failed: false };
  }

  componentDidCatch(error: unknown): void {
    console.error("A pane failed to render:", error);
  }

  render() {
    return this.state.failed ? <div className={this.props.className} /> : this.props.children;
  }
}
