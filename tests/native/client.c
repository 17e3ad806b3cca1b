/* A C program using the installed kolvex through pkg-config: it evaluates
 * every check of the reference file named on the command line and exits
 * nonzero if any fails.  The functions come from the installed catalogue. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <kolvex/kolvex.h>

typedef double (*fn_x_param)(const double *, const double *);
typedef double (*fn_x_aldp_param)(const double *, const double *, const double *);
typedef double (*fn_x)(const double *);

/* Exactly one of the three pointers is set in each row; main relies on this, calling x without a
   test once the other two are null. */
struct entry {
    const char *name;
    fn_x_param x_param;
    fn_x_aldp_param x_aldp_param;
    fn_x x;
};

#define ENTRY_x_param(n) {#n, n##_, NULL, NULL}
#define ENTRY_x_aldp_param(n) {#n, NULL, n##_, NULL}
#define ENTRY_x(n) {#n, NULL, NULL, n##_}
/* The args field of a catalogue row is pasted onto ENTRY_ to pick the initializer, so a new
   calling form needs its own ENTRY_ macro and a branch in main. */
#define KOLVEX_FUNCTION(name, twin, args, conversion, family, order, log_power, slots, \
                        meaning) ENTRY_##args(name),

static const struct entry entries[] = {
#include <kolvex/catalogue.def>
};

#undef KOLVEX_FUNCTION

/* Linear search by exact name; NULL for an unknown name, which main treats as a bad line. */
static const struct entry *lookup(const char *name) {
    size_t i;
    for (i = 0; i < sizeof entries / sizeof entries[0]; ++i)
        if (strcmp(entries[i].name, name) == 0) return &entries[i];
    return NULL;
}

int main(int argc, char **argv) {
    FILE *in;
    char line[512];
    int checks = 0, failures = 0;

    if (argc != 2 || (in = fopen(argv[1], "r")) == NULL) {
        fprintf(stderr, "usage: %s reference-file\n", argv[0]);
        return 2;
    }
    while (fgets(line, sizeof line, in)) {
        char name[16];
        double x, aldp, param[11], expected, rtol, value;
        const struct entry *e;
        if (line[0] == '#') continue;
        /* Sixteen conversions: the name, x, aldp, eleven slots, expected and rtol. The lookup runs
           only once all are read, so name is set by then; a blank line fails here and ends the run
           with 2. */
        if (sscanf(line, "%15s %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf",
                   name, &x, &aldp, &param[0], &param[1], &param[2], &param[3],
                   &param[4], &param[5], &param[6], &param[7], &param[8],
                   &param[9], &param[10], &expected, &rtol) != 16 ||
            (e = lookup(name)) == NULL) {
            fprintf(stderr, "bad reference line: %s", line);
            return 2;
        }
        if (e->x_param) value = e->x_param(&x, param);
        else if (e->x_aldp_param) value = e->x_aldp_param(&x, &aldp, param);
        else value = e->x(&x);
        /* The tolerance is relative: expected 0.5 with rtol 1e-12 allows 5e-13, while expected 0
           accepts only an exact zero. */
        ++checks;
        /* Written so that a NaN value fails. */
        if (!(fabs(value - expected) <= rtol * fabs(expected))) {
            ++failures;
            /* Seventeen significant digits identify a double uniquely. */
            printf("FAIL %s(%.17g): %.17g, expected %.17g (rtol %g)\n", name, x,
                   value, expected, rtol);
        }
    }
    fclose(in);
    printf("C client: %d checks, %d failures\n", checks, failures);
    return failures ? 1 : 0;
}
