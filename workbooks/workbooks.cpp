// Score sheet, summary builder, import check (to be written).
