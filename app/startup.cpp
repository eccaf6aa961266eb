// Startup and application state (to be written).
