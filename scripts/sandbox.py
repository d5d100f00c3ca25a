"""The sandbox: the real window against local stand-ins of every outside
service (the version feed, the video site, TDS and TTC), so that a newcomer
can press "Run/Stop" and watch jobs being done, reported and claimed in a real
Chromium without any account.

    bash scripts/sandbox.sh [--time-scale 0.3] [--folder sandbox-run]

The settings are filled in for a Follow+Love run on TDS with automatic login
(user "tester", password "secret"); change the API to "tuongtaccheo" for TTC.
Both services accept the token "SANDBOX-TOKEN".

Ctrl+C in its terminal (or SIGTERM) ends it without a window manager: a run
that is going is stopped (its browser quits), then the window closes and the
stand-ins stop.
"""

import argparse
import itertools
import json
import os
import signal
import sys
import tkinter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

from standins import version_env, version_feed  # noqa: E402
from standins.services import TdsStandin, TtcStandin, json_reply, tds_env, ttc_env  # noqa: E402
from standins.tdsweb import add_tds_web  # noqa: E402
from standins.videosite import VideoSite  # noqa: E402

TOKEN = "SANDBOX-TOKEN"
COMMENTS = json.dumps(["Video hay quá!", "Tuyệt vời", "Cảm ơn bạn"], ensure_ascii=False)
SETTINGS = ["0", "1", "1", "0", "", "2", "4", "Webdriver", "API", "0", "3", "1",
            "2", "4", "3", "3", "www", "tester", "secret", "12345", TOKEN, "traodoisub", "Follow+Love", "1"]


def job_feeds(site):
    """Fresh jobs at every fetch: three of each kind, for either service."""
    ids = itertools.count(1001)

    def batch(make):
        return [make(next(ids)) for _ in range(3)]

    def video(i):
        return site.video_url(str(i), f"creator{i}")

    return {
        "tds_like": lambda req: json_reply({"data": batch(lambda i: {"id": str(i), "link": video(i)})}),
        "tds_follow": lambda req: json_reply({"data": batch(lambda i: {"id": str(i), "link": site.profile_url(f"creator{i}", "www")})}),
        "tds_comment": lambda req: json_reply(batch(lambda i: {"id": str(i), "link": video(i), "noidung": COMMENTS})),
        "ttc_like": lambda req: json_reply(batch(lambda i: {"idpost": str(i), "link": video(i)})),
        "ttc_follow": lambda req: json_reply(batch(lambda i: {"idpost": str(i), "link": f"creator{i}"})),
        "ttc_comment": lambda req: json_reply(batch(lambda i: {"idpost": str(i), "link": video(i), "nd": COMMENTS})),
    }


def start_standins():
    """Starts the stand-ins of every outside service, with fresh jobs at every
    fetch; returns them and the environment that points the program at them."""
    site = VideoSite(username="tester", password="secret").start()
    tds = TdsStandin(token=TOKEN, user="sandbox_tds").start()
    add_tds_web(tds)
    ttc = TtcStandin(token=TOKEN, user="sandbox_ttc").start()
    feed = version_feed().start()
    feeds = job_feeds(site)
    for kind in ("like", "follow", "comment"):
        tds.reply(f"tiktok_{kind}", feeds[f"tds_{kind}"])
        ttc.reply(f"{kind}_list", feeds[f"ttc_{kind}"])
    env = {**version_env(feed), **site.env(), **tds_env(tds), **ttc_env(ttc)}
    return (site, tds, ttc, feed), env


def write_settings(settings=SETTINGS):
    """The sandbox's settings in the working folder, unless it holds some already."""
    if not os.path.exists("Settings.json"):
        with open("Settings.json", "w", encoding="utf-8") as f:
            json.dump({"settings": settings}, f, indent=4, sort_keys=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--time-scale", default="0.3", help="factor for every wait of the program (default 0.3)")
    parser.add_argument("--folder", default="sandbox-run", help="working folder of the sandbox run")
    args = parser.parse_args()

    standins, env = start_standins()
    try:
        site, tds, ttc = standins[:3]
        os.environ.update({**env, "TAVIX_TIME_SCALE": args.time_scale})
        os.makedirs(args.folder, exist_ok=True)
        os.chdir(args.folder)
        write_settings()
        print(f"sandbox: video site {site.base}, TDS {tds.base}, TTC {ttc.base}; working folder {os.getcwd()}")
        print("sandbox: Ctrl+C here ends it", flush=True)

        import tavix
        root = tkinter.Tk()
        root.title("Tavix (sandbox)")
        app = tavix.App(root)
        app.pack(fill="both", expand=True)

        def close(signum, _frame):
            for sig in (signal.SIGINT, signal.SIGTERM):
                signal.signal(sig, signal.SIG_IGN)  # one close is enough
            print(f"sandbox: {signal.Signals(signum).name}, closing", flush=True)
            if not app.stop_state:
                app.run()  # Stop: the worker ends and its browser quits
            root.destroy()
        for sig in (signal.SIGINT, signal.SIGTERM):
            signal.signal(sig, close)
        root.mainloop()
    except KeyboardInterrupt:
        pass  # Ctrl+C before the window was up
    finally:
        for s in standins:
            s.stop()


if __name__ == "__main__":
    main()
