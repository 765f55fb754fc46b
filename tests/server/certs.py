"""Test certificates made on demand with the openssl command, into a
temporary directory; nothing here is ever committed.

    from certs import make_certificates
    c = make_certificates(tmpdir)
    c.ca_cert, c.ca_key          CA certificate and key
    c.server_cert, c.server_key  for localhost, 127.0.0.1 and ::1
    c.other_cert, c.other_key    for the host name other.example (wrong host)
    c.revoked_cert, c.revoked_key  for localhost, revoked in c.crl
    c.crl                        CRL of the CA listing the revoked certificate
    c.crl_dir                    directory holding the CRL under its hash name
    c.client_cert, c.client_key  client certificate signed by the CA
    c.expired_cert, c.expired_key  for localhost, validity already over
    c.other_ca_cert              a second CA that signed nothing here
    c.ca_dir                     directory holding the CA certificate under its hash name
    c.rsa_private_key, c.rsa_public_key  the RSA pair of the SHA-256 plugins (the
                                 server's --rsa-key, the client's public-key file)

All certificates use 2048-bit RSA keys and SHA-256; the leaf certificates
share one key (each has its own *_key path), which keeps the set quick to
make.
"""

import os
import shutil
import subprocess
import textwrap


class Certificates:
    pass


def _run(args, cwd):
    subprocess.run(["openssl"] + args, cwd=cwd, check=True, capture_output=True)


def _key(directory, name):
    path = os.path.join(directory, name + "-key.pem")
    _run(["genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path],
         directory)
    return path


def _write(path, text):
    with open(path, "w") as f:
        f.write(textwrap.dedent(text))


def _sign(directory, name, subject, sans, ca_config, leaf_key, extra_args=()):
    key = os.path.join(directory, name + "-key.pem")
    shutil.copyfile(leaf_key, key)
    csr = os.path.join(directory, name + ".csr")
    cert = os.path.join(directory, name + "-cert.pem")
    ext = os.path.join(directory, name + ".ext")
    lines = ["basicConstraints=CA:FALSE", "keyUsage=digitalSignature,keyEncipherment"]
    if sans:
        lines.append("subjectAltName=" + ",".join(sans))
    _write(ext, "\n".join(lines) + "\n")
    _run(["req", "-new", "-key", key, "-subj", subject, "-out", csr], directory)
    _run(["ca", "-batch", "-config", ca_config, "-in", csr, "-out", cert, "-extfile", ext,
          "-notext"] + list(extra_args), directory)
    return cert, key


def _make_ca(directory, name):
    os.makedirs(directory, exist_ok=True)
    key = _key(directory, name)
    cert = os.path.join(directory, name + "-cert.pem")
    _run(["req", "-x509", "-new", "-key", key, "-sha256", "-days", "3650", "-subj",
          "/CN=VexDB Test %s" % name, "-addext", "basicConstraints=critical,CA:TRUE",
          "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-out", cert], directory)
    return cert, key


def make_certificates(directory):
    """Creates the whole set in directory (created if missing)."""
    os.makedirs(directory, exist_ok=True)
    c = Certificates()
    c.directory = directory
    c.ca_cert, c.ca_key = _make_ca(directory, "ca")
    db = os.path.join(directory, "index.txt")
    open(db, "w").close()
    _write(os.path.join(directory, "serial"), "1000\n")
    _write(os.path.join(directory, "crlnumber"), "1000\n")
    config = os.path.join(directory, "ca.cnf")
    _write(config, """\
        [ca]
        default_ca = test_ca
        [test_ca]
        dir = %s
        database = $dir/index.txt
        serial = $dir/serial
        crlnumber = $dir/crlnumber
        new_certs_dir = $dir
        certificate = %s
        private_key = %s
        default_md = sha256
        default_days = 3650
        default_crl_days = 3650
        policy = any
        unique_subject = no
        copy_extensions = none
        [any]
        commonName = supplied
        """ % (directory, c.ca_cert, c.ca_key))
    local_names = ["DNS:localhost", "IP:127.0.0.1", "IP:::1"]
    leaf = _key(directory, "leaf")
    c.server_cert, c.server_key = _sign(directory, "server", "/CN=localhost", local_names,
                                        config, leaf)
    c.other_cert, c.other_key = _sign(directory, "other", "/CN=other.example",
                                      ["DNS:other.example"], config, leaf)
    c.revoked_cert, c.revoked_key = _sign(directory, "revoked", "/CN=localhost", local_names,
                                          config, leaf)
    c.client_cert, c.client_key = _sign(directory, "client", "/CN=vexdb-client", [], config,
                                        leaf)
    c.expired_cert, c.expired_key = _sign(directory, "expired", "/CN=localhost", local_names,
                                          config, leaf, ["-startdate", "20200101000000Z",
                                                         "-enddate", "20200102000000Z"])
    _run(["ca", "-batch", "-config", config, "-revoke", c.revoked_cert], directory)
    c.crl = os.path.join(directory, "ca-crl.pem")
    _run(["ca", "-batch", "-config", config, "-gencrl", "-out", c.crl], directory)
    c.crl_dir = _hashed_copy(directory, "crls", c.crl, "crl", ".r0")
    c.ca_dir = _hashed_copy(directory, "cas", c.ca_cert, "x509", ".0")
    c.other_ca_cert, _ = _make_ca(os.path.join(directory, "other-ca"), "other-ca")
    c.rsa_private_key = leaf
    c.rsa_public_key = os.path.join(directory, "rsa-public.pem")
    _run(["pkey", "-in", leaf, "-pubout", "-out", c.rsa_public_key], directory)
    return c


def _hashed_copy(directory, name, pem, kind, suffix):
    """A directory holding pem under the subject hash OpenSSL looks it up by."""
    target = os.path.join(directory, name)
    os.makedirs(target, exist_ok=True)
    digest = subprocess.run(["openssl", kind, "-in", pem, "-noout", "-hash"], check=True,
                            capture_output=True, text=True).stdout.strip()
    shutil.copyfile(pem, os.path.join(target, digest + suffix))
    return target
