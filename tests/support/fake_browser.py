"""Plays the user's browser for sign-in tests, started as a fake xdg-open.

Usage: fake_browser.py WORKDIR AUTHORIZATION_URL

Writes the authorisation URL to WORKDIR/auth_url, then calls the redirect URI
it names once per line of WORKDIR/plan: each line is the query to send, with
"{state}" replaced by the URL's state. Every answer (status, content type,
body) is written as one JSON line to WORKDIR/results, which appears only
once all calls are done.
"""
import json
import os
import sys
import urllib.error
import urllib.parse
import urllib.request

workdir, auth_url = sys.argv[1], sys.argv[2]


def write_whole(name, text):
    tmp = os.path.join(workdir, name + ".tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.rename(tmp, os.path.join(workdir, name))


write_whole("auth_url", auth_url)
query = urllib.parse.parse_qs(urllib.parse.urlsplit(auth_url).query)
redirect_uri = query["redirect_uri"][0]
state = query["state"][0]

plan_path = os.path.join(workdir, "plan")
plan = []
if os.path.exists(plan_path):
    with open(plan_path, encoding="utf-8") as f:
        plan = [line for line in f.read().splitlines() if line]

# Never through a proxy from the environment: the peer is on loopback.
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
lines = []
for step in plan:
    url = redirect_uri + "?" + step.replace("{state}", urllib.parse.quote(state, safe=""))
    try:
        with opener.open(url, timeout=5) as resp:
            status, ctype, body = resp.status, resp.headers.get("Content-Type", ""), resp.read()
    except urllib.error.HTTPError as e:
        status, ctype, body = e.code, e.headers.get("Content-Type", ""), e.read()
    except OSError as e:
        status, ctype, body = 0, "", str(e).encode()
    lines.append(json.dumps({"status": status, "type": ctype, "body": body.decode("utf-8", "replace")}))
write_whole("results", "".join(line + "\n" for line in lines))
