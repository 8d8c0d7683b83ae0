// Keeps a library whose folders have no sources yet non-empty.
