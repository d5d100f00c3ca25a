"""The host launcher: creates the Tk root window, builds one App in it and
runs the event loop."""

import tkinter


def main():
    import tavix

    root = tkinter.Tk()
    root.title("Tavix")
    app = tavix.App(root)
    app.pack(fill="both", expand=True)
    root.mainloop()


if __name__ == "__main__":
    main()
