"""The host launcher: creates the Tk root window, builds one App in it and
runs the event loop."""

import signal
import tkinter


def main():
    import tavix

    root = tkinter.Tk()
    root.title("Tavix")
    app = tavix.App(root)
    app.pack(fill="both", expand=True)
    # A termination request closes the window like its close button, so the
    # program ends normally and takes its browser with it.
    signal.signal(signal.SIGTERM, lambda *_: root.destroy())
    root.mainloop()


if __name__ == "__main__":
    main()
