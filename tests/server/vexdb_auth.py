"""Server side of the authentication plugins: the checks a server makes on
the responses of vexdb_native_password, vexdb_clear_password,
sha256_password and caching_sha2_password, and the server's RSA key pair,
whose private half decrypts passwords through the openssl command (the
Python standard library has no RSA).
"""

import hashlib
import os
import subprocess
import tempfile
import threading

NATIVE = "vexdb_native_password"
CLEAR = "vexdb_clear_password"
SHA256 = "sha256_password"
CACHING_SHA2 = "caching_sha2_password"
PLUGINS = (NATIVE, CLEAR, SHA256, CACHING_SHA2)

# One-byte messages of the SHA-256 plugins.
SHA256_KEY_REQUEST = b"\x01"
CACHING_KEY_REQUEST = b"\x02"
FAST_AUTH_OK = b"\x03"
FULL_AUTH_NEEDED = b"\x04"


def _xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def native_response(password, challenge):
    """SHA1(password) XOR SHA1(challenge[:20] + SHA1(SHA1(password)))."""
    stage1 = hashlib.sha1(password).digest()
    stage2 = hashlib.sha1(stage1).digest()
    return _xor(hashlib.sha1(challenge[:20] + stage2).digest(), stage1)


def sha256_response(password, nonce):
    """SHA256(password) XOR SHA256(SHA256(SHA256(password)) + nonce)."""
    stage1 = hashlib.sha256(password).digest()
    stage2 = hashlib.sha256(stage1).digest()
    return _xor(hashlib.sha256(stage2 + nonce[:20]).digest(), stage1)


def native_ok(password, challenge, response):
    if not password:
        return response == b""
    return response == native_response(password, challenge)


def clear_ok(password, response):
    return response == password + b"\0"


def caching_fast_ok(password, nonce, response):
    if not password:
        return response in (b"", b"\0")
    return response == sha256_response(password, nonce)


def plain_password_ok(password, response):
    """A password sent in the clear by the SHA-256 plugins: with its NUL,
    or a single NUL for the empty password."""
    if not password:
        return response in (b"", b"\0")
    return response == password + b"\0"


class RsaKeyPair:
    """A 2048-bit RSA key pair made on first use with the openssl command,
    kept in a private temporary directory."""

    def __init__(self, private_key_path=None):
        self._lock = threading.Lock()
        self._private = private_key_path
        self._public_pem = None
        self._dir = None

    def _ensure(self):
        with self._lock:
            if self._public_pem is not None:
                return
            if self._private is None:
                self._dir = tempfile.mkdtemp(prefix="vexdb-rsa-")
                self._private = os.path.join(self._dir, "private.pem")
                subprocess.run(
                    ["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                     "rsa_keygen_bits:2048", "-out", self._private],
                    check=True, capture_output=True)
            self._public_pem = subprocess.run(
                ["openssl", "pkey", "-in", self._private, "-pubout"],
                check=True, capture_output=True).stdout

    def public_pem(self):
        self._ensure()
        return self._public_pem

    def decrypt(self, data):
        """OAEP decryption; None when the data does not decrypt."""
        self._ensure()
        result = subprocess.run(
            ["openssl", "pkeyutl", "-decrypt", "-inkey", self._private,
             "-pkeyopt", "rsa_padding_mode:oaep"],
            input=data, capture_output=True)
        if result.returncode != 0:
            return None
        return result.stdout

    def password_ok(self, password, nonce, encrypted):
        """The client XORs password + NUL with the nonce before encrypting."""
        plain = self.decrypt(encrypted)
        if plain is None:
            return False
        pattern = nonce[:20]
        clear = bytes(b ^ pattern[i % len(pattern)] for i, b in enumerate(plain))
        return plain_password_ok(password, clear)
