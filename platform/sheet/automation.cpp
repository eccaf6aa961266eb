// Spreadsheet automation (to be written).
