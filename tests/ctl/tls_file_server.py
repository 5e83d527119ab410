# An HTTPS server of the files below FOLDER on 127.0.0.1:PORT, for lumarixctl --via tests over TLS:
#   tls_file_server.py PORT CERT KEY FOLDER
# Says "ready" once it listens; a client that refuses the certificate ends only its own connection.
import functools, http.server, ssl, sys
port, cert, key, folder = sys.argv[1:5]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
server = http.server.HTTPServer(("127.0.0.1", int(port)), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("ready", flush=True)
server.serve_forever()
