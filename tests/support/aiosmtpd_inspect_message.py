"""Reads a message file with Python's email package and prints what it found
as one JSON object, so that the C++ tests check a second, independent reading
of the bytes they built.

  {"defects": [...], "headers": [[name, value], ...], "tree": part,
   "addresses": {header name: [[display name, address], ...], ...}}
  part = {"type", "params", "disposition", "filename", "content_id",
          "cte", "body_b64", "children"}

Header values are unfolded and decoded (RFC 2047); body_b64 is the decoded
payload of a leaf part, Base64-encoded again for transport in JSON.
"""

import base64
import email
import email.policy
import json
import sys


def describe(defect):
    return "%s: %s" % (type(defect).__name__, defect)


def part_info(part, defects):
    defects.extend(describe(d) for d in part.defects)
    info = {
        "type": part.get_content_type(),
        "params": {k: v for k, v in part.get_params(failobj=[])[1:]},
        "disposition": part.get_content_disposition() or "",
        "filename": part.get_filename() or "",
        "content_id": str(part.get("Content-ID", "")),
        "cte": str(part.get("Content-Transfer-Encoding", "")),
        "children": [],
        "body_b64": "",
    }
    for name in ("Content-Type", "Content-Disposition", "Content-ID"):
        if name in part:
            defects.extend(describe(d) for d in part[name].defects)
    if part.is_multipart():
        info["children"] = [part_info(p, defects) for p in part.iter_parts()]
    else:
        info["body_b64"] = base64.b64encode(part.get_payload(decode=True) or b"").decode()
    return info


def main():
    with open(sys.argv[1], "rb") as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.default)
    defects = []
    headers = []
    addresses = {}
    for name, value in msg.items():
        headers.append([name, str(value)])
        defects.extend(describe(d) for d in getattr(value, "defects", ()))
        if hasattr(value, "addresses"):
            addresses[name] = [[a.display_name, a.addr_spec] for a in value.addresses]
    tree = part_info(msg, defects)
    print(json.dumps({"defects": defects, "headers": headers, "tree": tree, "addresses": addresses}))


main()
