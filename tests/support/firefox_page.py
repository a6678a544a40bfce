#!/usr/bin/python3
"""Firefox ESR showing capture_page.html#MODE, which makes its selection once loaded.

Usage: firefox_page.py MODE
Prints "ready", then becomes the browser (same process id) with a fresh profile in
the session's runtime folder. Whether the page is up shows on the accessibility bus.
"""
import os
import pathlib
import sys
import tempfile

PAGE = pathlib.Path(__file__).resolve().parent / "capture_page.html"

# No first-run pages, no default-browser question, no network chatter.
PREFERENCES = """
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("startup.homepage_welcome_url", "");
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
"""


def main():
    base = os.environ.get("XDG_RUNTIME_DIR") or tempfile.gettempdir()
    profile = tempfile.mkdtemp(prefix="firefox-profile-", dir=base)
    pathlib.Path(profile, "user.js").write_text(PREFERENCES)
    # Its content sandbox needs namespaces that CI containers (root) may lack.
    os.environ.setdefault("MOZ_DISABLE_CONTENT_SANDBOX", "1")
    print("ready", flush=True)
    os.execvp("firefox-esr", ["firefox-esr", "--no-remote", "--new-instance", "--profile", profile,
                              f"{PAGE.as_uri()}#{sys.argv[1]}"])


if __name__ == "__main__":
    main()
