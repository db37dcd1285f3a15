// The page's in-memory files (web/web_files.h) for the page's scripts, as Module.velmoFiles. Part of the
// program's own script (velmo.js): it runs inside the module, before the program starts.
Module.velmoFiles = (() => {
  const withPath = (path, call) => {
    const p = allocateUTF8(path);
    try { return call(p); } finally { _free(p); }
  };
  return {
    // The largest file the store keeps, in bytes.
    limit() { return _velmo_file_limit(); },
    // Keeps bytes (a Uint8Array) as the file at path: true when kept. For a file larger than limit(),
    // its size will do in place of the bytes: it keeps its name without them, and reading it tells why.
    put(path, bytes) {
      const n = typeof bytes === "number" ? Math.min(bytes, 0x7FFFFFFF) : bytes.length;
      const data = withPath(path, (p) => _velmo_file_room(p, n));
      if (data && typeof bytes !== "number") HEAPU8.set(bytes, data);
      return data !== 0;
    },
    // A copy of the file's bytes, or null when there is none.
    get(path) {
      return withPath(path, (p) => {
        const n = _velmo_file_size(p);
        if (n < 0) return null;
        const data = _velmo_file_data(p);
        return HEAPU8.slice(data, data + n);
      });
    },
    // Removes the file: 0, or the error number why not.
    remove(path) { return withPath(path, _velmo_file_remove); },
    exists(path) { return withPath(path, (p) => _velmo_file_size(p) >= 0); },
  };
})();
