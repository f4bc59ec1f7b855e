"""Plays the desktop front end against vesk-desktop-crypto (Python 3 standard library only).

The host object: what samples/demo.py hands to every section module's run(host).

    host = Host(binary, root)        starts the program once on the root directory
    host.root                        that directory (str)
    host.heading(text)               prints a section heading
    host.note(text)                  prints a line of explanation
    reply = host.call(device, method, **members)
                                     sends one request for the device (its envelope plus
                                     "method" and the given members), prints the request
                                     and the reply, and returns the Reply
    reply = host.send(obj)           sends any JSON value as one line (printed the same way)
    reply = host.send_line(text)     sends one raw line (no newline needed)
    host.close()                     closes the program's input and waits for it to exit
    Host is also a context manager (with Host(...) as host: ...).

    reply.ok                         True for {"result": ...}
    reply.result                     the "result" value (None for an error)
    reply.error                      the error message (None for a result)
    reply.value()                    the result, or DemoError when the reply is an error
    reply.json()                     the result parsed again when it is JSON text (the
                                     backup document, a messaging operation's value)
    reply.code                       0, 1 or 2 for an error, None for a result

    Device(installation, account, id, storage_key), made by new_device():
      device.envelope()              the four envelope members as a dict
      device.sibling()               another device id of the same installation and account
      device.with_key(key)           the same ids with another storage key
    new_uuid()                       a lowercase UUID
    new_storage_key()                padded standard base64 of 32 fresh random bytes
    b64(data) / unb64(text)          padded standard base64 of bytes, and back
    compact(value)                   the host's compact JSON text (sorted keys, no spaces)

Long base64 values are shortened when printed; the requests themselves carry
them whole.
"""

import base64
import json
import os
import subprocess
import uuid

ERROR_CODES = {
    "The encrypted data is invalid or could not be authenticated.": 0,
    "This device's identity is not verified for this conversation.": 1,
    "The encrypted conversation state is unavailable.": 2,
}

SHORTEN_OVER = 48  # characters; longer strings are printed cut in the middle


class DemoError(Exception):
    """A reply that the demonstration did not expect."""


def new_uuid():
    return str(uuid.uuid4())


def new_storage_key():
    return b64(os.urandom(32))


def b64(data):
    return base64.b64encode(data).decode("ascii")


def unb64(text):
    return base64.b64decode(text.encode("ascii"), validate=True)


def compact(value):
    """The host's compact JSON text: no white space, members in byte order of their names."""
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


class Device:
    def __init__(self, installation, account, id, storage_key):
        self.installation = installation
        self.account = account
        self.id = id
        self.storage_key = storage_key

    def envelope(self):
        return {
            "installation": self.installation,
            "account": self.account,
            "id": self.id,
            "storage_key": self.storage_key,
        }

    def sibling(self):
        return Device(self.installation, self.account, new_uuid(), new_storage_key())

    def with_key(self, storage_key):
        return Device(self.installation, self.account, self.id, storage_key)


def new_device(installation=None, account=None):
    return Device(installation or new_uuid(), account or new_uuid(), new_uuid(), new_storage_key())


def shorten(value):
    """A copy of a JSON value for printing: long strings cut, JSON text inside strings opened."""
    if isinstance(value, dict):
        return {key: shorten(item) for key, item in value.items()}
    if isinstance(value, list):
        return [shorten(item) for item in value]
    if isinstance(value, str) and len(value) > SHORTEN_OVER:
        if value[:1] in "{[":
            try:
                return {"(json text)": shorten(json.loads(value))}
            except ValueError:
                pass
        return "%s...%s (%d chars)" % (value[:20], value[-8:], len(value))
    return value


class Reply:
    def __init__(self, line):
        self.line = line
        parsed = json.loads(line)
        self.ok = "result" in parsed
        self.result = parsed.get("result")
        self.error = parsed.get("error")
        self.code = None if self.ok else ERROR_CODES.get(self.error)

    def value(self):
        if not self.ok:
            raise DemoError("unexpected error reply: %s" % self.error)
        return self.result

    def json(self):
        value = self.value()
        return json.loads(value) if isinstance(value, str) else value


class Host:
    def __init__(self, binary, root):
        self.root = root
        self.binary = binary
        self.process = subprocess.Popen(
            [binary, root], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE
        )

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def heading(self, text):
        print()
        print("== %s" % text)

    def note(self, text):
        print("   # %s" % text)

    def call(self, device, method, **members):
        request = device.envelope()
        request["method"] = method
        request.update(members)
        return self.send(request)

    def send(self, value):
        shown = shorten(value)
        if isinstance(shown, dict):
            shown = {key: item for key, item in shown.items() if key not in ("installation", "account", "storage_key")}
        print("-> %s" % json.dumps(shown, ensure_ascii=False))
        return self._exchange(compact(value))

    def send_line(self, text):
        print("-> %s" % text)
        return self._exchange(text)

    def _exchange(self, line):
        self.process.stdin.write(line.encode("utf-8") + b"\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer.endswith(b"\n"):
            raise DemoError("the program ended without a reply")
        reply = Reply(answer.decode("utf-8"))
        if reply.ok:
            print("<- result %s" % json.dumps(shorten(reply.result), ensure_ascii=False))
        else:
            print("<- error %s: %s" % (reply.code, reply.error))
        return reply

    def close(self):
        if self.process.stdin and not self.process.stdin.closed:
            self.process.stdin.close()
        status = self.process.wait(timeout=60)
        errors = self.process.stderr.read()
        self.process.stdout.close()
        self.process.stderr.close()
        if status != 0 or errors:
            raise DemoError("the program exited with status %d: %r" % (status, errors))
